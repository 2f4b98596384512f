#include "ui/support/clips.h"

#include "ravix/uuid.h"

namespace uitest {

ravix::ClipItem clip(std::string text, ravix::ClipKind kind)
{
    ravix::ClipItem item;
    item.id = ravix::Uuid::random();
    item.text = std::move(text);
    item.kind = kind;
    return item;
}

}  // namespace uitest
