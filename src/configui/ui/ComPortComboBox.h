#pragma once
// The drop-down lists of serial port, baud rate and time period used by the installation form,
// the settings page and the current page.

#include <QComboBox>
#include <cstdint>

namespace mervalo {

class TComPortComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComPortComboBox(QWidget *parent = nullptr);
    // Rebuilds the list ("[none]" without ports) and selects the first item.
    void ScanPorts(const QString &devDir = QStringLiteral("/dev"));
    int SelectedPort() const;
};

class TbaudRateCB : public QComboBox {
    Q_OBJECT
public:
    explicit TbaudRateCB(QWidget *parent = nullptr);
    // The eight rates; 115200 selected.
    void FillRates();
    bool SelectRate(int rate);
    int SelectedRate() const;
};

class TperiodCB : public QComboBox {
    Q_OBJECT
public:
    explicit TperiodCB(QWidget *parent = nullptr);
    void FillPeriods();
    // The first period not shorter than the seconds; none above the longest.
    void SelectPeriod(std::int32_t seconds);
    // Seconds of the selected period; -1 when none is.
    std::int32_t SelectedSeconds() const;
};

}  // namespace mervalo
