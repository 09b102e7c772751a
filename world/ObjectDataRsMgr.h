#pragma once

// The "ObjectData" resource type: object data files read into ObjectData records, whose resource
// names resolve to handles of the resource system. Registered before the resource system starts
// (again after each restart).
namespace ObjectDataRsMgr
{
void RegisterResourceType();
} // namespace ObjectDataRsMgr
