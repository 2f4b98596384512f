// A form on a real toolkit for the accessibility tests: labelled fields in Japanese and
// English with placeholders, a password field, an address split over four fields, a memo
// area, a button and a read-only line, in this order. It answers commands on its standard input, one a line,
// each with one line on its standard output:
//   value I     the text of field I
//   rect I      field I's frame on the screen, "x y width height" (top-left coordinates)
//   focus I     gives field I the keyboard focus
//   focused     the index of the field with the keyboard focus, or -1
//   clear I     empties field I, as selecting its text and deleting it would
//   copy TEXT   puts TEXT on the clipboard, as the form's own copy command would
//   quit
// Usage: nimbra_form_peer -name ID

#include <algorithm>
#include <iostream>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QWidget>
#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);  // takes "-name ID", which becomes the window class
    QWidget window;
    window.setWindowTitle(QStringLiteral("フォーム"));
    auto* form = new QFormLayout(&window);
    std::vector<QWidget*> fields;
    auto addLine = [&](const QString& label, const QString& placeholder, QLineEdit::EchoMode echo = QLineEdit::Normal) {
        auto* line = new QLineEdit;
        line->setPlaceholderText(placeholder);
        line->setEchoMode(echo);
        auto* title = new QLabel(label);
        title->setBuddy(line);
        form->addRow(title, line);
        fields.push_back(line);
    };
    addLine(QStringLiteral("メールアドレス"), QStringLiteral("例: hanako@example.jp"));
    addLine(QStringLiteral("Name"), QStringLiteral("Your full name"));
    addLine(QStringLiteral("パスワード"), QString(), QLineEdit::Password);
    addLine(QStringLiteral("郵便番号"), QStringLiteral("123-4567"));
    addLine(QStringLiteral("都道府県"), QString());
    addLine(QStringLiteral("市区町村"), QString());
    addLine(QStringLiteral("番地"), QString());
    auto* memo = new QPlainTextEdit;
    memo->setTabChangesFocus(true);
    form->addRow(QStringLiteral("メモ"), memo);
    fields.push_back(memo);
    auto* send = new QPushButton(QStringLiteral("送信"));
    form->addRow(send);
    fields.push_back(send);
    // A text to select and copy, not to type into.
    auto* receipt = new QLineEdit(QStringLiteral("A-1234"));
    receipt->setReadOnly(true);
    form->addRow(QStringLiteral("受付番号"), receipt);
    fields.push_back(receipt);
    window.resize(480, 460);
    window.show();

    auto value = [&](std::size_t index) -> QString {
        if (index >= fields.size())
            return {};
        if (auto* line = qobject_cast<QLineEdit*>(fields[index]))
            return line->text();
        if (auto* area = qobject_cast<QPlainTextEdit*>(fields[index]))
            return area->toPlainText();
        return {};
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
        const std::size_t index = command.section(QLatin1Char(' '), 1).toULong();
        QCoreApplication::processEvents();
        if (verb == QLatin1String("value")) {
            std::cout << value(index).toStdString() << std::endl;
        } else if (verb == QLatin1String("rect") && index < fields.size()) {
            const QPoint origin = fields[index]->mapToGlobal(QPoint(0, 0));
            std::cout << origin.x() << ' ' << origin.y() << ' ' << fields[index]->width() << ' '
                      << fields[index]->height() << std::endl;
        } else if (verb == QLatin1String("focus") && index < fields.size()) {
            window.activateWindow();
            fields[index]->setFocus(Qt::OtherFocusReason);
            std::cout << "ok" << std::endl;
        } else if (verb == QLatin1String("focused")) {
            const auto found = std::find(fields.begin(), fields.end(), QApplication::focusWidget());
            std::cout << (found == fields.end() ? -1 : int(found - fields.begin())) << std::endl;
        } else if (verb == QLatin1String("clear") && index < fields.size()) {
            if (auto* line = qobject_cast<QLineEdit*>(fields[index]))
                line->clear();
            else if (auto* area = qobject_cast<QPlainTextEdit*>(fields[index]))
                area->clear();
            std::cout << "ok" << std::endl;
        } else if (verb == QLatin1String("copy")) {
            QGuiApplication::clipboard()->setText(command.section(QLatin1Char(' '), 1));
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
