/*
 * Keeps the registered source as a plain pointer: Set replaces it without deleting it.
 */
#include "input/camera/CameraPathSource.h"

namespace
{
CameraPathSource* s_cameraPathSource = nullptr;
} // namespace

void CameraPathSource::Set(CameraPathSource* source)
{
    s_cameraPathSource = source;
}

CameraPathSource* CameraPathSource::Get()
{
    return s_cameraPathSource;
}
