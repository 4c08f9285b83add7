#pragma once
// Common frame of the object settings dialogs: a page per object kind, a preview area, OK
// (enabled by the first change) and Cancel, and the font picking both forms share. The forms
// edit copies; the caller reads the result after OK and applies it to the real object.

#include "visualisation/VisTypes.h"

#include <QDialog>

class QSpinBox;
#include <functional>
#include <optional>

class QComboBox;
class QFont;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;

namespace mervalo {

class TVisObjSettingsForm : public QDialog {
    Q_OBJECT
public:
    explicit TVisObjSettingsForm(QWidget *parent = nullptr);

    // Replaces the font dialog (tests pick fonts without a modal dialog). The picker gets the
    // starting font and the function that applies a font at once (the dialog's Apply); nullopt
    // means cancelled.
    using TFontPicker = std::function<std::optional<QFont>(const QFont &start, const std::function<void(const QFont &)> &apply)>;
    void SetFontPicker(TFontPicker picker) { FFontPicker = std::move(picker); }

    // "%s, %dp" of face and size.
    static QString FontCaption(const TVisFont &font);
    // Formats the number boxes offer.
    static const QStringList &ValueFormats();

protected:
    // Adds a page; pages are shown by index.
    int AddPage(QWidget *page, const QString &name);
    void ShowPage(int index);
    QScrollArea *PreviewArea() const { return FPreview; }
    // Editing controls call this; while Loading() it does nothing.
    void Change();
    // A number box of the range whose every change goes to Change.
    QSpinBox *NewSpinBox(const QString &name, int lo, int hi);
    bool Loading() const { return FLoading; }
    void SetLoading(bool loading) { FLoading = loading; }
    // Applies the active page's controls to the preview.
    virtual void ApplyToPreview() = 0;
    // Applies the active page's controls to the result, when OK is pressed.
    virtual void ApplyToResult() = 0;
    // Opens the font picker for font (starting from the preview's font), keeping its charset and
    // colour; updates the button caption and the container label; apply runs on every choice.
    void EditFont(TVisFont &font, QPushButton *button, QLabel *container, const std::function<void()> &apply);
    static void ShowFontOn(const TVisFont &font, QPushButton *button, QLabel *container);
    QComboBox *NewFormatBox(const QString &name);

    void accept() override;

private:
    QStackedWidget *FPages;
    QScrollArea *FPreview;
    QPushButton *FOk;
    bool FLoading = false;
    TFontPicker FFontPicker;
};

}  // namespace mervalo
