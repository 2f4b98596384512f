#pragma once

// The building blocks of the settings window's grouped forms: an on/off switch, a rounded
// section that stacks its rows with thin rules between them, and a row with a label on the
// leading side and its control on the trailing side. Main thread only.

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace nimbra {

// A switch: a capsule track with a round knob, accent-coloured when on.
class SwitchButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One group of a grouped form.
class FormSection final : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(QWidget* parent = nullptr);

    void addRow(QWidget* row);
    // A row of a label and its control.
    QWidget* addLabeledRow(const QString& label, QWidget* control);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_;
};

// A text that wraps onto as many lines as it needs, in the caption style.
QLabel* makeCaption(const QString& text, const QColor& color, QWidget* parent);

}  // namespace nimbra
