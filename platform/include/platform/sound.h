#pragma once

// The system's alert sound.

namespace platform {

class Sound {
public:
    virtual ~Sound() = default;
    virtual void beep() = 0;
};

}  // namespace platform
