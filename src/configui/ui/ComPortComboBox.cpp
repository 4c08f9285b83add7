/*
 * Three small combo boxes for serial port, baud rate and period, filled from a device scan or from
 * fixed tables. Each one reads its selection back as a number. For the baud rate and period boxes,
 * -1 stands for no valid selection.
 */
#include "configui/ui/ComPortComboBox.h"

#include "configui/PortChoices.h"

namespace mervalo {

TComPortComboBox::TComPortComboBox(QWidget *parent) : QComboBox(parent) {}

void TComPortComboBox::ScanPorts(const QString &devDir) {
    clear();
    addItems(ScanPortItems(devDir));
    setCurrentIndex(0);
}

int TComPortComboBox::SelectedPort() const { return PortNumberOf(currentText()); }

TbaudRateCB::TbaudRateCB(QWidget *parent) : QComboBox(parent) {}

void TbaudRateCB::FillRates() {
    clear();
    for (int rate : kBaudRates) addItem(QString::number(rate));
    // Selects the eighth entry of kBaudRates.
    setCurrentIndex(7);
}

bool TbaudRateCB::SelectRate(int rate) {
    const int i = findText(QString::number(rate));
    if (i >= 0) setCurrentIndex(i);
    // An unlisted rate leaves the selection as it was and returns false.
    return i >= 0;
}

int TbaudRateCB::SelectedRate() const {
    bool ok = false;
    const int rate = currentText().toInt(&ok);
    return ok ? rate : -1;
}

TperiodCB::TperiodCB(QWidget *parent) : QComboBox(parent) {}

void TperiodCB::FillPeriods() {
    // Each item keeps its seconds as item data, which SelectedSeconds reads back. Nothing is
    // cleared first, so a second call appends the periods again.
    for (const TPeriodChoice &p : kPeriods) addItem(QString::fromLatin1(p.Text), p.Seconds);
}

void TperiodCB::SelectPeriod(std::int32_t seconds) { setCurrentIndex(PeriodIndexFor(seconds)); }

std::int32_t TperiodCB::SelectedSeconds() const { return currentIndex() < 0 ? -1 : currentData().toInt(); }

}  // namespace mervalo
