#include "atspi_turn_cache.h"

#include <QTimer>

namespace platform::linux_desktop::atspi {

void TurnCache::clearSoon()
{
    if (clearScheduled_)
        return;
    clearScheduled_ = true;
    QTimer::singleShot(0, [owner = guard_.watch(this)] {
        if (auto* cache = owner.lock()) {
            cache->turn_ = {};
            cache->clearScheduled_ = false;
        }
    });
}

}  // namespace platform::linux_desktop::atspi
