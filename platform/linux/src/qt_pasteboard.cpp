#include "qt_pasteboard.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <qpa/qplatformnativeinterface.h>
#include <xcb/xfixes.h>

#include "linux_log.h"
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

// As long as Qt's own clipboard reads wait for an owner.
constexpr std::chrono::milliseconds selectionTimeout{5000};
// Beyond this a representation is not a copy anyone makes: an image of 8K × 8K is 256 MiB.
constexpr std::size_t selectionSizeLimit = std::size_t{256} << 20;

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

}  // namespace

struct QtPasteboard::Impl {
    enum class ClaimTime { beforeDecidingKey, now };

    struct Representation {
        std::string type;
        std::optional<Bytes> data;
    };

    std::shared_ptr<X11Connection> connection;
    int listener = 0;
    std::int64_t changeCount = 0;
    // Another application's offer is read over a connection of the pasteboard's own; its
    // targets once for each owner change.
    mutable X11SelectionReader reader{selectionTimeout, selectionSizeLimit};
    mutable std::optional<std::pair<std::int64_t, std::vector<std::string>>> offered;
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

    // The offer is read where it is: the toolkit answers for its own selection without the X
    // server (the main loop would wait on itself), another application over the reader's
    // connection. A failed read is tried again next time.
    std::vector<std::string> offeredTargets() const
    {
        if (ownerIsOwnWindow) {
            std::vector<std::string> formats;
            if (const QMimeData* mime = clipboard()->mimeData(QClipboard::Clipboard)) {
                for (const QString& format : mime->formats())
                    formats.push_back(format.toStdString());
            }
            return formats;
        }
        if (!offered || offered->first != changeCount) {
            auto targets = reader.targets(lastSelectionTime);
            if (!targets)
                return {};
            offered.emplace(changeCount, std::move(*targets));
        }
        return offered->second;
    }

    std::optional<Bytes> readOffered(const std::string& target) const
    {
        if (ownerIsOwnWindow) {
            const QMimeData* mime = clipboard()->mimeData(QClipboard::Clipboard);
            const QString format = QString::fromStdString(target);
            if (!mime || !mime->hasFormat(format))
                return std::nullopt;
            const QByteArray data = mime->data(format);
            return Bytes(data.begin(), data.end());
        }
        return reader.read(target, lastSelectionTime);
    }

    bool offers(const std::string& target) const
    {
        const auto targets = offeredTargets();
        return std::find(targets.begin(), targets.end(), target) != targets.end();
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

QtPasteboard::QtPasteboard(std::shared_ptr<X11Connection> connection) : impl_(std::make_unique<Impl>())
{
    impl_->connection = std::move(connection);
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
    });
}

QtPasteboard::~QtPasteboard()
{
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
    std::vector<std::string> types;
    if (impl_->own) {
        for (const auto& representation : *impl_->own)
            types.push_back(representation.type);
        return types;
    }
    for (const std::string& target : impl_->offeredTargets()) {
        const auto format = formatOf(target);
        if (!format)
            continue;
        std::string type;
        if (auto known = typeForMime(*format)) {
            type = std::string(*known);
        } else if (target == passwordManagerHint) {
            const auto hint = impl_->readOffered(target);
            if (!hint || bytes(*hint).trimmed() != "secret")
                continue;
            type = std::string(concealedType);
        } else {
            type = target;
        }
        if (std::find(types.begin(), types.end(), type) == types.end())
            types.push_back(std::move(type));
    }
    return types;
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
    if (impl_->own) {
        auto it = std::find_if(impl_->own->begin(), impl_->own->end(), [&](const auto& r) { return r.type == type; });
        if (it == impl_->own->end())
            return std::nullopt;
        return it->data;
    }
    if (type == PasteboardType::string) {
        const auto target = textTarget(impl_->offeredTargets());
        if (!target)
            return std::nullopt;
        auto text = impl_->readOffered(*target);
        if (!text)
            return std::nullopt;
        return textFrom(*target, std::move(*text));
    }
    const std::string target = targetFor(type);
    if (!impl_->offers(target))
        return std::nullopt;
    return impl_->readOffered(target);
}

PieceReader QtPasteboard::dataPieces(std::string_view type) const
{
    // Texts keep the conversions of string(); they are small.
    if (impl_->own || type == PasteboardType::string)
        return Pasteboard::dataPieces(type);
    // Any thread may call it, so each call reads over a connection of its own.
    return [target = targetFor(type), time = impl_->lastSelectionTime](const PieceSink& sink) {
        return X11SelectionReader(selectionTimeout, selectionSizeLimit).readPieces(target, time, sink);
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

}  // namespace platform::linux_desktop
