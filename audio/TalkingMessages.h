#pragma once

#include "reflection/RTTIObject.h"

// What a talking character tells its own entity; each carries only its sender.
class AboutToTalkMessage final : public Message
{
    QUILL_RTTI(AboutToTalkMessage)
};

class DoneTalkingMessage final : public Message
{
    QUILL_RTTI(DoneTalkingMessage)
};

class PailBashEndedMessage final : public Message
{
    QUILL_RTTI(PailBashEndedMessage)
};
