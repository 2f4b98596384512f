#include "qt_pasteboard.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <qpa/qplatformnativeinterface.h>
#include <xcb/xfixes.h>

#include "linux_log.h"
#include "platform/observers.h"
#include "platform/qt/image_codec.h"
#include "x11_connection.h"
#include "x11_selection_reader.h"

namespace platform::linux_desktop {
namespace {

struct TypeName {
    std::string_view type;
    const char* mime;
};

// The program's type names and the MIME types Qt offers them under, in the order a reader
// prefers them. Qt already folds UTF8_STRING and the charset forms into text/plain.
constexpr std::array<TypeName, 6> typeNames{{
    {PasteboardType::string, "text/plain"},
    {PasteboardType::png, "image/png"},
    {PasteboardType::tiff, "image/tiff"},
    {PasteboardType::jpeg, "image/jpeg"},
    {PasteboardType::gif, "image/gif"},
    {PasteboardType::bmp, "image/bmp"},
}};

constexpr const char* passwordManagerHint = "x-kde-passwordManagerHint";

// Another application's offer: an owner that says nothing for a second has stopped, and one
// that takes five in all is not worth waiting for. Beyond 256 MiB a representation is not a
// copy anyone makes: an image of 8K × 8K is that much.
constexpr X11SelectionReader::Limits readLimits{std::chrono::milliseconds(1000), std::chrono::milliseconds(5000),
                                                std::size_t{256} << 20};
// How long the main loop waits for a read before it leaves the answer to come later: an owner
// that answers at once is read in turn, one that does not never holds the loop.
constexpr std::chrono::milliseconds mainLoopBudget{5};
// As late as the half-second look of old came at most.
constexpr double ownWriteNoticeDelay = 0.5;

std::optional<std::string_view> typeForMime(const QString& mime)
{
    const QString base = mime.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (base == QLatin1String("text/plain")) {
        // Only text in UTF-8 (or without a charset, which Qt decodes as such) is the text.
        const QString charset = mime.section(QLatin1String("charset="), 1).trimmed().toLower();
        if (charset.isEmpty() || charset == QLatin1String("utf-8") || charset == QLatin1String("utf8"))
            return PasteboardType::string;
        return std::nullopt;
    }
    if (base == QLatin1String("utf8_string"))
        return PasteboardType::string;
    for (const auto& name : typeNames) {
        if (base == QLatin1String(name.mime))
            return name.type;
    }
    return std::nullopt;
}

const char* mimeFor(std::string_view type)
{
    for (const auto& name : typeNames) {
        if (name.type == type)
            return name.mime;
    }
    return nullptr;
}

QByteArray bytes(const Bytes& data)
{
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

// The X selection's own text targets, as against the MIME types.
bool isTextTarget(const std::string& target)
{
    return target == "UTF8_STRING" || target == "STRING" || target == "TEXT";
}

// Another application's targets under the names the program reads them by: the X text
// targets fold into text/plain; the selection protocol's own are no offer.
std::optional<QString> formatOf(const std::string& target)
{
    if (isTextTarget(target))
        return QStringLiteral("text/plain");
    if (target == "TARGETS" || target == "MULTIPLE" || target == "TIMESTAMP" || target == "SAVE_TARGETS")
        return std::nullopt;
    return QString::fromStdString(target);
}

// The target a representation of the program's type is asked for under.
std::string targetFor(std::string_view type)
{
    const char* mimeType = mimeFor(type);
    return mimeType ? std::string(mimeType) : std::string(type);
}

// A text as read: the X text targets end with a NUL for some owners, and STRING and TEXT
// are Latin-1.
Bytes textFrom(const std::string& target, Bytes bytes)
{
    if (!isTextTarget(target))
        return bytes;
    if (!bytes.empty() && bytes.back() == 0)
        bytes.pop_back();
    if (target == "UTF8_STRING")
        return bytes;
    const QByteArray utf8 = QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<qsizetype>(bytes.size())).toUtf8();
    return Bytes(utf8.begin(), utf8.end());
}

// The target a text is read from: UTF-8 first.
std::optional<std::string> textTarget(const std::vector<std::string>& targets)
{
    const auto offered = [&](const auto& accepts) -> std::optional<std::string> {
        auto found = std::find_if(targets.begin(), targets.end(), accepts);
        return found != targets.end() ? std::optional(*found) : std::nullopt;
    };
    if (auto utf8 = offered([](const std::string& t) { return t == "UTF8_STRING"; }))
        return utf8;
    if (auto plain = offered([](const std::string& t) {
            return !isTextTarget(t) && typeForMime(QString::fromStdString(t)) == PasteboardType::string;
        }))
        return plain;
    return offered([](const std::string& t) { return t == "STRING" || t == "TEXT"; });
}

// Where an offer is read from: the toolkit, for the program's own windows, or the owner.
class Offer {
public:
    virtual ~Offer() = default;
    // The owner's targets; nothing when they could not be read.
    virtual const std::optional<std::vector<std::string>>& targets() = 0;
    virtual X11SelectionReader::Read read(const std::string& target, std::size_t sizeLimit) = 0;
};

// Whether the hint marks the offer as a secret: when it says so, and when it is listed but
// cannot be read, since a password manager that will not say is still one.
bool hintConceals(Offer& offer, const std::string& target)
{
    const auto hint = offer.read(target, 1024);
    if (hint.outcome != X11SelectionReader::Outcome::whole)
        return true;
    return bytes(hint.data).trimmed() == "secret";
}

// The offer's types under the program's names, each once, in the owner's order.
std::vector<std::string> typesOf(Offer& offer)
{
    std::vector<std::string> types;
    const auto& targets = offer.targets();
    if (!targets)
        return types;
    std::unordered_set<std::string> listed;
    for (const std::string& target : *targets) {
        const auto format = formatOf(target);
        if (!format)
            continue;
        std::string type;
        if (auto known = typeForMime(*format)) {
            type = std::string(*known);
        } else if (target == passwordManagerHint) {
            if (!hintConceals(offer, target))
                continue;
            type = std::string(QtPasteboard::concealedType);
        } else {
            type = target;
        }
        if (listed.insert(type).second)
            types.push_back(std::move(type));
    }
    return types;
}

// The text as read, valid UTF-8; too long when beyond the limit, in bytes as read or as UTF-8.
X11SelectionReader::Read textOf(Offer& offer, std::size_t sizeLimit)
{
    const auto& targets = offer.targets();
    const auto target = targets ? textTarget(*targets) : std::nullopt;
    if (!target)
        return {};
    auto text = offer.read(*target, sizeLimit);
    if (text.outcome != X11SelectionReader::Outcome::whole)
        return text;
    // Whoever wrote it, readers get valid UTF-8: invalid bytes become U+FFFD.
    const QByteArray utf8 = QString::fromUtf8(bytes(textFrom(*target, std::move(text.data)))).toUtf8();
    if (std::size_t(utf8.size()) > sizeLimit)
        return {X11SelectionReader::Outcome::tooLarge, {}};
    return {X11SelectionReader::Outcome::whole, Bytes(utf8.begin(), utf8.end())};
}

Contents contentsOf(Offer& offer, const ContentsRequest& request)
{
    Contents contents;
    contents.types = typesOf(offer);
    if (!request.wantsTextBeside(contents.types))
        return contents;
    auto text = textOf(offer, request.maxTextBytes);
    if (text.outcome == X11SelectionReader::Outcome::tooLarge)
        contents.textTooLong = true;
    else if (text.outcome == X11SelectionReader::Outcome::whole)
        contents.text = std::string(text.data.begin(), text.data.end());
    return contents;
}

std::optional<Bytes> dataOf(Offer& offer, std::string_view type)
{
    if (type == PasteboardType::string) {
        auto text = textOf(offer, SIZE_MAX);
        return text.outcome == X11SelectionReader::Outcome::whole ? std::optional(std::move(text.data)) : std::nullopt;
    }
    const std::string target = targetFor(type);
    const auto& targets = offer.targets();
    if (!targets || std::find(targets->begin(), targets->end(), target) == targets->end())
        return std::nullopt;
    auto read = offer.read(target, SIZE_MAX);
    return read.outcome == X11SelectionReader::Outcome::whole ? std::optional(std::move(read.data)) : std::nullopt;
}

// The program's own selection as the toolkit holds it: it answers without the X server, where
// the main loop would wait on itself.
class ToolkitOffer final : public Offer {
public:
    const std::optional<std::vector<std::string>>& targets() override
    {
        if (!targets_) {
            targets_.emplace();
            if (const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard)) {
                for (const QString& format : mime->formats())
                    targets_->push_back(format.toStdString());
            }
        }
        return targets_;
    }

    X11SelectionReader::Read read(const std::string& target, std::size_t sizeLimit) override
    {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        const QString format = QString::fromStdString(target);
        if (!mime || !mime->hasFormat(format))
            return {};
        const QByteArray data = mime->data(format);
        if (std::size_t(data.size()) > sizeLimit)
            return {X11SelectionReader::Outcome::tooLarge, {}};
        return {X11SelectionReader::Outcome::whole, Bytes(data.begin(), data.end())};
    }

private:
    std::optional<std::vector<std::string>> targets_;
};

// What the clipboard lane keeps between reads of other applications' offers: its reader and
// what it found for the change last read, failures included, so that a failed read stands
// for the change instead of being waited for again. Used on the lane's one thread only.
struct OwnerReading {
    X11SelectionReader reader{readLimits};
    std::int64_t changeCount = -1;
    std::optional<std::vector<std::string>> targets;
    std::map<std::string, X11SelectionReader::Read> hints;
};

// Another application's offer for one change, as the owner at `time` holds it.
class OwnerOffer final : public Offer {
public:
    OwnerOffer(OwnerReading& reading, std::int64_t changeCount, xcb_timestamp_t time)
        : reading_(reading), time_(time)
    {
        if (reading_.changeCount != changeCount) {
            reading_.changeCount = changeCount;
            reading_.targets = reading_.reader.targets(time);
            reading_.hints.clear();
        }
    }

    const std::optional<std::vector<std::string>>& targets() override { return reading_.targets; }

    X11SelectionReader::Read read(const std::string& target, std::size_t sizeLimit) override
    {
        if (target != passwordManagerHint)
            return reading_.reader.read(target, time_, sizeLimit);
        auto known = reading_.hints.find(target);
        if (known == reading_.hints.end())
            known = reading_.hints.emplace(target, reading_.reader.read(target, time_, sizeLimit)).first;
        return known->second;
    }

private:
    OwnerReading& reading_;
    xcb_timestamp_t time_;
};

// Reads handed to the clipboard lane, answered on the main loop in the order asked.
struct ReadQueue {
    struct Answer {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<Contents> contents;
    };
    struct Entry {
        std::shared_ptr<Answer> answer;
        std::function<void(Contents)> done;
    };
    std::deque<Entry> entries;
    bool delivering = false;

    // Hands on every answer at the front that has come.
    void deliver()
    {
        if (delivering)
            return;
        delivering = true;
        while (!entries.empty()) {
            std::optional<Contents> contents;
            {
                std::lock_guard lock(entries.front().answer->mutex);
                contents = std::move(entries.front().answer->contents);
            }
            if (!contents)
                break;
            auto done = std::move(entries.front().done);
            entries.pop_front();
            done(std::move(*contents));
        }
        delivering = false;
    }
};

}  // namespace

// Who is told of changes. Told from a posted call, never inline: a change is often taken in
// while the program itself asks for the change count, and an observer asks for it again.
struct ChangeObservers {
    Observers observers;
    bool posted = false;
};

struct QtPasteboard::Impl {
    enum class ClaimTime { beforeDecidingKey, now };

    struct Representation {
        std::string type;
        std::optional<Bytes> data;
    };

    std::shared_ptr<X11Connection> connection;
    Scheduler* scheduler = nullptr;
    int listener = 0;
    std::int64_t changeCount = 0;
    std::shared_ptr<ChangeObservers> changeObservers = std::make_shared<ChangeObservers>();
    std::shared_ptr<WorkItem> ownWriteNotice;
    std::shared_ptr<OwnerReading> reading = std::make_shared<OwnerReading>();
    std::shared_ptr<ReadQueue> reads = std::make_shared<ReadQueue>();
    // Whether the selection's owner, as the X server last told, is one of the toolkit's windows.
    bool ownerIsOwnWindow = false;
    // What the program last wrote, while it still owns the selection: read back from here,
    // so declared types without data are listed as the writer declared them.
    std::optional<std::vector<Representation>> own;
    // When the selection last changed hands, as the X server stamped it.
    xcb_timestamp_t lastSelectionTime = XCB_CURRENT_TIME;
    // The resource range of Qt's connection: windows in it are the program's own.
    std::uint32_t qtResourceBase = 0;
    std::uint32_t qtResourceMask = 0;

    QClipboard* clipboard() const { return QGuiApplication::clipboard(); }

    // The contents of the program's own write, read back as its writer declared them.
    Contents ownContents(const ContentsRequest& request) const
    {
        Contents contents;
        for (const auto& representation : *own)
            contents.types.push_back(representation.type);
        if (!request.wantsTextBeside(contents.types))
            return contents;
        if (auto text = ownData(PasteboardType::string)) {
            if (text->size() > request.maxTextBytes)
                contents.textTooLong = true;
            else
                contents.text = QString::fromUtf8(bytes(*text)).toStdString();
        }
        return contents;
    }

    std::optional<Bytes> ownData(std::string_view type) const
    {
        auto it = std::find_if(own->begin(), own->end(), [&](const auto& r) { return r.type == type; });
        return it == own->end() ? std::nullopt : it->data;
    }

    // Runs one read of another application's offer on the clipboard lane and waits for it:
    // for the readers that must answer now (tests, and images read whole). The program's own
    // selection is read through the toolkit instead.
    template <class Result>
    Result readNow(std::function<Result(Offer&)> readOffer) const
    {
        if (ownerIsOwnWindow) {
            ToolkitOffer offer;
            return readOffer(offer);
        }
        auto promise = std::make_shared<std::promise<Result>>();
        auto answer = promise->get_future();
        scheduler->runInBackground(
            BackgroundLane::clipboard,
            [reading = reading, count = changeCount, time = lastSelectionTime, readOffer, promise] {
                OwnerOffer offer(*reading, count, time);
                promise->set_value(readOffer(offer));
            },
            [] {});
        return answer.get();
    }

    // The change count rose: the observers hear of it once the main loop is free, once for
    // the changes made until then.
    void changed()
    {
        auto& told = *changeObservers;
        if (told.observers.empty() || told.posted)
            return;
        told.posted = true;
        scheduler->post([weak = std::weak_ptr(changeObservers)] {
            auto told = weak.lock();
            if (!told)
                return;
            told->posted = false;
            told->observers.notify();
        });
    }

    // The program's own writes are told a moment later, once what they were made for (a
    // paste's keystroke, 0.2 s after the write) has gone out: the look at them writes the
    // history, which is not to hold the main loop meanwhile. Another program's change in
    // between is told at once, and its look takes the writes in too.
    void ownWriteMade()
    {
        if (changeObservers->observers.empty() || ownWriteNotice)
            return;
        ownWriteNotice = scheduler->scheduleAfter(ownWriteNoticeDelay, [weak = std::weak_ptr(changeObservers), this] {
            if (weak.lock()) {
                ownWriteNotice.reset();
                changed();
            }
        });
    }

    bool isOwnWindow(xcb_window_t window) const
    {
        return qtResourceMask != 0 && (window & ~qtResourceMask) == qtResourceBase;
    }

    // Qt claims the selection with the last time its own connection saw, which is stale
    // when the program has no window that gets events: the server then ignores the claim
    // if another client took the selection later. So Qt is handed a time first: the
    // server's, or, for a write made for a key that a tap is deciding on, the previous
    // owner's time plus one but no later than the key. The application the key goes to may
    // ask for the contents with the key's own time, and Qt refuses requests older than its
    // claim; the key itself is often older than what Qt's connection has seen since.
    void setQtTime(ClaimTime claim) const
    {
        auto* native = QGuiApplication::platformNativeInterface();
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!native || !screen)
            return;
        using SetAppTime = void (*)(QScreen*, xcb_timestamp_t);
        // Qt hands every native function out under one generic type; this one's real type goes
        // through void (*)(), the type that stands for any function.
        auto setAppTime = reinterpret_cast<SetAppTime>(
            reinterpret_cast<void (*)()>(native->nativeResourceFunctionForScreen("setapptime")));
        if (!setAppTime)
            return;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        if (claim == ClaimTime::beforeDecidingKey && connection->decidingEventTime) {
            const xcb_timestamp_t key = *connection->decidingEventTime;
            time = key;
            if (lastSelectionTime != XCB_CURRENT_TIME)
                time = key > lastSelectionTime ? lastSelectionTime + 1 : lastSelectionTime;
        } else {
            time = static_cast<xcb_timestamp_t>(
                reinterpret_cast<quintptr>(native->nativeResourceForScreen("gettimestamp", screen)));
        }
        if (time == XCB_CURRENT_TIME)
            return;
        // Qt only moves its time forward, comparing with wrap-around; three steps of a third
        // of the clock's range each bring it to the wanted time, an earlier one included.
        setAppTime(screen, time + 0x55555555u);
        setAppTime(screen, time + 0xaaaaaaaau);
        setAppTime(screen, time);
    }

    bool ownsClipboard() const
    {
        X11Connection& x = *connection;
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
            xcb_get_selection_owner_reply(x.xcb(), xcb_get_selection_owner(x.xcb(), x.atom("CLIPBOARD")), nullptr),
            &std::free);
        x.dispatchPending();
        return reply && isOwnWindow(reply->owner);
    }

    // Hands the representations to Qt; false when the X server did not let it take the
    // selection over.
    bool publish()
    {
        if (claim(ClaimTime::beforeDecidingKey) || (connection->decidingEventTime && claim(ClaimTime::now)))
            return true;
        qCInfo(lcX11) << "the X server refused the program the clipboard";
        own.reset();
        return false;
    }

    // One attempt at taking the selection over with the representations; a claim before
    // the key can come too late for an owner change the program has not heard of yet.
    bool claim(ClaimTime time)
    {
        setQtTime(time);
        auto* mime = new QMimeData;
        for (const auto& representation : *own) {
            if (!representation.data)
                continue;
            if (const char* type = mimeFor(representation.type)) {
                mime->setData(QString::fromLatin1(type), bytes(*representation.data));
                if (representation.type == PasteboardType::string)
                    mime->setData(QStringLiteral("text/plain;charset=utf-8"), bytes(*representation.data));
            } else {
                mime->setData(QString::fromStdString(representation.type), bytes(*representation.data));
            }
        }
        clipboard()->setMimeData(mime, QClipboard::Clipboard);
        ++changeCount;
        ownWriteMade();
        return ownsClipboard();
    }

    Representation& representation(std::string_view type)
    {
        if (!own)
            own.emplace();
        auto it = std::find_if(own->begin(), own->end(), [&](const auto& r) { return r.type == type; });
        if (it != own->end())
            return *it;
        return own->emplace_back(Representation{std::string(type), std::nullopt});
    }
};

QtPasteboard::QtPasteboard(std::shared_ptr<X11Connection> connection, Scheduler& scheduler)
    : impl_(std::make_unique<Impl>())
{
    impl_->connection = std::move(connection);
    impl_->scheduler = &scheduler;
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        const xcb_setup_t* setup = xcb_get_setup(x11->connection());
        impl_->qtResourceBase = setup->resource_id_base;
        impl_->qtResourceMask = setup->resource_id_mask;
    }
    X11Connection& x = *impl_->connection;
    const auto notifyCode = x.xfixesSelectionNotifyCode();
    if (!notifyCode)
        return;
    const xcb_atom_t clipboardAtom = x.atom("CLIPBOARD");
    xcb_xfixes_select_selection_input(x.xcb(), x.root(), clipboardAtom,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    x.flush();
    impl_->listener = x.addListener([impl = impl_.get(), code = *notifyCode, clipboardAtom](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) != code)
            return;
        const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
        if (notify.selection != clipboardAtom)
            return;
        impl->lastSelectionTime = notify.selection_timestamp;
        impl->ownerIsOwnWindow = impl->isOwnWindow(notify.owner);
        if (impl->ownerIsOwnWindow)
            return;  // the program's own writes were counted when they were made
        impl->own.reset();
        ++impl->changeCount;
        if (impl->ownWriteNotice) {
            impl->ownWriteNotice->cancel();
            impl->ownWriteNotice.reset();
        }
        impl->changed();
    });
}

QtPasteboard::~QtPasteboard()
{
    if (impl_->ownWriteNotice)
        impl_->ownWriteNotice->cancel();
    if (impl_->listener)
        impl_->connection->removeListener(impl_->listener);
}

std::int64_t QtPasteboard::changeCount() const
{
    // Take in owner changes that arrived since the main loop last looked.
    impl_->connection->dispatchPending();
    return impl_->changeCount;
}

std::vector<std::string> QtPasteboard::types() const
{
    if (impl_->own)
        return impl_->ownContents({.wantsText = false}).types;
    return impl_->readNow<std::vector<std::string>>([](Offer& offer) { return typesOf(offer); });
}

std::optional<std::string> QtPasteboard::string() const
{
    auto raw = data(PasteboardType::string);
    if (!raw)
        return std::nullopt;
    // Whoever wrote it, readers get valid UTF-8: invalid bytes become U+FFFD.
    return QString::fromUtf8(bytes(*raw)).toStdString();
}

std::optional<Bytes> QtPasteboard::data(std::string_view type) const
{
    if (impl_->own)
        return impl_->ownData(type);
    return impl_->readNow<std::optional<Bytes>>([type = std::string(type)](Offer& offer) { return dataOf(offer, type); });
}

void QtPasteboard::readContents(const ContentsRequest& request, std::function<void(Contents)> done)
{
    auto& reads = *impl_->reads;
    const bool first = reads.entries.empty();
    auto answer = std::make_shared<ReadQueue::Answer>();
    reads.entries.push_back({answer, std::move(done)});
    if (impl_->own || impl_->ownerIsOwnWindow) {
        // Nobody else to wait on: answered now, after any read still on its way.
        ToolkitOffer offer;
        answer->contents = impl_->own ? impl_->ownContents(request) : contentsOf(offer, request);
        reads.deliver();
        return;
    }
    impl_->scheduler->runInBackground(
        BackgroundLane::clipboard,
        [reading = impl_->reading, count = impl_->changeCount, time = impl_->lastSelectionTime, request, answer] {
            OwnerOffer offer(*reading, count, time);
            auto contents = contentsOf(offer, request);
            std::lock_guard lock(answer->mutex);
            answer->contents = std::move(contents);
            answer->ready.notify_all();
        },
        [weak = std::weak_ptr(impl_->reads)] {
            if (auto reads = weak.lock())
                reads->deliver();
        });
    if (first) {
        std::unique_lock lock(answer->mutex);
        answer->ready.wait_for(lock, mainLoopBudget, [&] { return answer->contents.has_value(); });
    }
    reads.deliver();
}

PieceReader QtPasteboard::dataPieces(std::string_view type) const
{
    // Texts keep the conversions of string(); they are small.
    if (impl_->own || impl_->ownerIsOwnWindow || type == PasteboardType::string)
        return Pasteboard::dataPieces(type);
    // Any thread may call it, so each call reads over a connection of its own.
    return [target = targetFor(type), time = impl_->lastSelectionTime](const PieceSink& sink) {
        return X11SelectionReader(readLimits).readPieces(target, time, sink);
    };
}

std::int64_t QtPasteboard::clearContents()
{
    impl_->own.emplace();
    impl_->publish();
    return impl_->changeCount;
}

std::int64_t QtPasteboard::declareTypes(const std::vector<std::string>& types)
{
    impl_->own.emplace();
    for (const auto& type : types)
        impl_->representation(type);
    impl_->publish();
    return impl_->changeCount;
}

bool QtPasteboard::setString(std::string_view text)
{
    impl_->representation(PasteboardType::string).data = Bytes(text.begin(), text.end());
    return impl_->publish();
}

bool QtPasteboard::setData(const Bytes& data, std::string_view type)
{
    impl_->representation(type).data = data;
    return impl_->publish();
}

std::optional<Image> QtPasteboard::readImage() const
{
    for (const auto& type : types()) {
        if (std::find(PasteboardType::images.begin(), PasteboardType::images.end(), type) == PasteboardType::images.end())
            continue;
        if (auto raw = data(type)) {
            if (auto image = ImageCodec::decode(*raw))
                return image;
        }
    }
    return std::nullopt;
}

std::optional<Subscription> QtPasteboard::observeChanges(std::function<void()> observer)
{
    if (!impl_->listener || !observer)
        return std::nullopt;
    return impl_->changeObservers->observers.add(std::move(observer));
}

}  // namespace platform::linux_desktop
