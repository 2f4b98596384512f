// A small application on a real toolkit for the desktop tests to work with: a window of
// text fields that a test clicks into, types into, copies from and reads back. It answers
// commands on its standard input, one a line, each with one line on its standard output:
//   value I        the text of field I
//   center I       the screen position of field I's centre, "x y" (top-left coordinates)
//   copy TEXT      puts TEXT on the clipboard
//   copysecret T   puts T on the clipboard marked as a password manager's secret
//   ping           answers "ok" once what the X server sent so far is taken in
//   quit
// Usage: nimbra_test_peer -name ID [FIELD...], each FIELD "line:TEXT" or "area:TEXT"; the
// argument "window" puts the fields after it into a second window, shown after the first
// (fields are counted across both windows).

#include <iostream>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// The peer keeps what is typed: no undo on Control-Z, which the tests press as a plain
// combination.
class NoUndo final : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        return key->key() == Qt::Key_Z && (key->modifiers() & Qt::ControlModifier);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);  // takes "-name ID", which becomes the window class
    QWidget window;
    window.setWindowTitle(QCoreApplication::applicationName());
    auto* layout = new QVBoxLayout(&window);
    std::unique_ptr<QWidget> second;
    std::vector<QWidget*> fields;
    for (const QString& field : app.arguments().mid(1)) {
        if (field == QLatin1String("window")) {
            second = std::make_unique<QWidget>();
            second->setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" 2"));
            layout = new QVBoxLayout(second.get());
            continue;
        }
        const QString text = field.section(QLatin1Char(':'), 1);
        if (field.startsWith(QLatin1String("area:"))) {
            auto* area = new QPlainTextEdit(text);
            area->setTabChangesFocus(false);
            fields.push_back(area);
        } else {
            fields.push_back(new QLineEdit(text));
        }
        layout->addWidget(fields.back());
        fields.back()->installEventFilter(new NoUndo);
    }
    window.resize(420, 60 + 50 * int(fields.size()));
    window.show();
    if (second) {
        second->resize(420, 160);
        second->move(440, 0);
        second->show();
    }

    // Takes in what the X server has sent so far (keys typed a moment ago) before answering.
    auto settle = [&] {
        auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
        for (int round = 0; round < 3; ++round) {
            if (x11)
                std::free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()), nullptr));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    };

    auto value = [&](std::size_t index) -> QString {
        if (index >= fields.size())
            return {};
        if (auto* line = qobject_cast<QLineEdit*>(fields[index]))
            return line->text();
        return static_cast<QPlainTextEdit*>(fields[index])->toPlainText();
    };

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            app.quit();
            return;
        }
        const QString command = QString::fromStdString(line);
        const QString verb = command.section(QLatin1Char(' '), 0, 0);
        const QString rest = command.section(QLatin1Char(' '), 1);
        settle();
        if (verb == QLatin1String("value")) {
            std::cout << value(rest.toULong()).toStdString() << std::endl;
        } else if (verb == QLatin1String("center")) {
            const std::size_t index = rest.toULong();
            QPoint center = index < fields.size() ? fields[index]->mapToGlobal(fields[index]->rect().center()) : QPoint();
            std::cout << center.x() << ' ' << center.y() << std::endl;
        } else if (verb == QLatin1String("copy")) {
            QGuiApplication::clipboard()->setText(rest);
            std::cout << "ok" << std::endl;
        } else if (verb == QLatin1String("copysecret")) {
            auto* mime = new QMimeData;
            mime->setText(rest);
            mime->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
            QGuiApplication::clipboard()->setMimeData(mime);
            std::cout << "ok" << std::endl;
        } else if (verb == QLatin1String("ping")) {
            std::cout << "ok" << std::endl;
        } else if (verb == QLatin1String("quit")) {
            std::cout << "ok" << std::endl;
            app.quit();
        } else {
            std::cout << "?" << std::endl;
        }
    });
    std::cout << "ready" << std::endl;
    return app.exec();
}
