#pragma once

// The general pasteboard: what the user last copied, in one or more representations, each
// under a type name. A change count tells readers whether anything was written since they
// last looked; every write (clearing, declaring types, setting a representation) raises it,
// whoever wrote. Texts read from it are valid UTF-8: a backend repairs what another
// application put there before handing it on.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "platform/image.h"
#include "platform/subscription.h"

namespace platform {

namespace PasteboardType {

inline constexpr std::string_view string = "public.utf8-plain-text";
inline constexpr std::string_view png = "public.png";
inline constexpr std::string_view tiff = "public.tiff";
inline constexpr std::string_view jpeg = "public.jpeg";
inline constexpr std::string_view gif = "com.compuserve.gif";
inline constexpr std::string_view bmp = "com.microsoft.bmp";

// The image types readImage looks at.
inline constexpr std::array<std::string_view, 5> images{png, tiff, jpeg, gif, bmp};

}  // namespace PasteboardType

// What a reader of the contents asks for: the types, and the text unless one of the listed
// types is there (or the text is not wanted at all). A longer text than maxTextBytes is not
// read.
struct ContentsRequest {
    bool wantsText = true;
    std::vector<std::string> noTextWith;
    std::size_t maxTextBytes = SIZE_MAX;

    // Whether the text is wanted beside these types.
    bool wantsTextBeside(const std::vector<std::string>& types) const
    {
        return wantsText && std::none_of(types.begin(), types.end(), [&](const std::string& type) {
            return std::find(noTextWith.begin(), noTextWith.end(), type) != noTextWith.end();
        });
    }
};

// The contents as one read found them.
struct Contents {
    // The type names, in the writer's order; empty when they could not be read.
    std::vector<std::string> types;
    // The plain text, when asked for and there is one; valid UTF-8.
    std::optional<std::string> text;
    // There is a text, longer than the request allowed; it was not read.
    bool textTooLong = false;
};

class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    virtual std::int64_t changeCount() const = 0;

    // The type names of the current contents, in the order the writer gave them.
    virtual std::vector<std::string> types() const = 0;

    // The plain-text representation, when there is one.
    virtual std::optional<std::string> string() const = 0;
    virtual std::optional<Bytes> data(std::string_view type) const = 0;
    // A reader of one representation that may run on any thread, for data that takes long to
    // come over (a large image from another application): it hands the data on piece by piece
    // as it comes, so the reader can work on the first pieces while the rest are on their way.
    // Made on the main thread, it reads the contents current then, or gives nothing once
    // another writer has taken over. This version reads at once and gives the data whole; a
    // backend whose reads wait on another process does better.
    virtual PieceReader dataPieces(std::string_view type) const
    {
        return [data = data(type)](const PieceSink& sink) { return data && sink(*data); };
    }

    // Reads the current contents for the main loop and hands them to done there, in the order
    // of the calls. A backend whose reads wait on another program holds the main loop for a
    // few milliseconds at most: what has not come by then is handed to done later, from the
    // main loop, and a read that fails is not tried again for the same change. This version
    // reads at once, before it returns.
    virtual void readContents(const ContentsRequest& request, std::function<void(Contents)> done)
    {
        Contents contents;
        contents.types = types();
        if (request.wantsTextBeside(contents.types)) {
            contents.text = string();
            if (contents.text && contents.text->size() > request.maxTextBytes) {
                contents.text.reset();
                contents.textTooLong = true;
            }
        }
        done(std::move(contents));
    }

    // Empties the pasteboard and takes it over; answers the new change count.
    virtual std::int64_t clearContents() = 0;
    // Empties the pasteboard and announces the types about to be set, in order of preference.
    virtual std::int64_t declareTypes(const std::vector<std::string>& types) = 0;

    // Sets one representation, adding its type when it was not declared. False when the
    // pasteboard refused the write.
    virtual bool setString(std::string_view text) = 0;
    virtual bool setData(const Bytes& data, std::string_view type) = 0;

    // The first representation, in the writer's order, that decodes as an image of any type
    // the platform understands; absent when none does (an undecodable or oversized image
    // included).
    virtual std::optional<Image> readImage() const = 0;

    // Runs the observer on the main loop, after the change, each time the change count may
    // have risen (another program took the pasteboard over, or this one wrote to it); several
    // changes in a row may be told once. Absent where the platform tells nobody of changes
    // and the count can only be polled.
    [[nodiscard]] virtual std::optional<Subscription> observeChanges(std::function<void()> observer)
    {
        (void)observer;
        return std::nullopt;
    }
};

}  // namespace platform
