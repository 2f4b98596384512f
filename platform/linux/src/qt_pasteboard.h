#pragma once

// The general pasteboard on the CLIPBOARD selection, read and written through Qt's
// clipboard. The change count rises once for each of the program's own writes, at the
// write, and once each time another client takes the selection over or it is dropped
// (XFixes tells); the program's own ownership changes are not counted twice. Types are
// the owner's targets, in its order, under the program's type names; KDE's password-manager
// hint stands for the concealed marker, also when the owner lists it but will not hand it
// over. Another application's offer is read on the scheduler's clipboard lane over a
// connection of the pasteboard's own: readContents holds the main loop a few milliseconds at
// most, a failed read of the targets or the hint stands for the whole change, and an owner
// that says nothing for a second, or goes away, reads as nothing. Main thread only, but for
// the readers that dataPieces hands out.

#include <memory>

#include "platform/pasteboard.h"
#include "platform/scheduler.h"

namespace platform::linux_desktop {

class X11Connection;

class QtPasteboard final : public Pasteboard {
public:
    // The concealed-content marker the program looks for; KDE's password-manager hint
    // ("x-kde-passwordManagerHint" = "secret") reads as it.
    static constexpr std::string_view concealedType = "org.nspasteboard.ConcealedType";

    QtPasteboard(std::shared_ptr<X11Connection> connection, Scheduler& scheduler);
    ~QtPasteboard() override;
    QtPasteboard(const QtPasteboard&) = delete;
    QtPasteboard& operator=(const QtPasteboard&) = delete;

    std::int64_t changeCount() const override;
    std::vector<std::string> types() const override;
    std::optional<std::string> string() const override;
    std::optional<Bytes> data(std::string_view type) const override;
    void readContents(const ContentsRequest& request, std::function<void(Contents)> done) override;
    // Another application's data comes over a connection of the reader's own, as its owner
    // held it when the reader was made; the program's own is copied at once.
    PieceReader dataPieces(std::string_view type) const override;
    std::int64_t clearContents() override;
    std::int64_t declareTypes(const std::vector<std::string>& types) override;
    bool setString(std::string_view text) override;
    bool setData(const Bytes& data, std::string_view type) override;
    std::optional<Image> readImage() const override;
    // Told through the X server's owner-change notices; absent where it sends none.
    [[nodiscard]] std::optional<Subscription> observeChanges(std::function<void()> observer) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::linux_desktop
