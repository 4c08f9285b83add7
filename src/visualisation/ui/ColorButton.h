#pragma once
// Drop-down colour picker of the settings forms: "No Color", "Automatic", a row of common
// colours and "Other Colors..." for any colour. Holds the file's colour value, so a system
// colour survives an edit that does not touch it.

#include "visualisation/VisTypes.h"

#include <QToolButton>

namespace mervalo {

class TColorButton : public QToolButton {
    Q_OBJECT
public:
    TColorButton(const QString &text, TWinColor automatic, QWidget *parent = nullptr);

    TWinColor Color() const { return FColor; }
    // Does not emit ColorChanged: loading a form is not a change.
    void SetColor(TWinColor color);
    // What the menu offers; tests and the form pick through here as the menu does.
    void Pick(TWinColor color);

signals:
    void ColorChanged(TWinColor color);

private:
    void UpdateIcon();
    void PickOther();

    TWinColor FColor = clNone;
    TWinColor FAutomatic;
};

}  // namespace mervalo
