#include "core/support/clips.h"

#include "ravix/history_store.h"

namespace testsupport {

using namespace ravix;

Bytes png(std::string_view tag)
{
    const std::string content = "\x89PNG\r\n\x1a\n" + std::string(tag);
    return Bytes(content.begin(), content.end());
}

ClipItem textClip(std::string text, double date, ClipKind kind)
{
    ClipItem clip;
    clip.id = Uuid::random();
    clip.text = std::move(text);
    clip.kind = kind;
    clip.date = date;
    return clip;
}

ClipItem imageClip(const Bytes& bytes, double date)
{
    ClipItem clip = textClip("画像 1×1", date, ClipKind::image);
    clip.imageHash = HistoryStore::imageHash(bytes);
    clip.imageFile = clip.imageHash->substr(0, 16) + ".png";
    return clip;
}

std::vector<std::string> texts(const std::vector<ClipItem>& clips)
{
    std::vector<std::string> result;
    for (const ClipItem& clip : clips)
        result.push_back(clip.text);
    return result;
}

}  // namespace testsupport
