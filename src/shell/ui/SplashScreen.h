#pragma once
// The start-up window: the splash picture with the version at the top right.

#include <QWidget>

class QLabel;

namespace mervalo {

class TSplashScreenForm : public QWidget {
    Q_OBJECT
public:
    explicit TSplashScreenForm(QWidget *parent = nullptr);
    QLabel *VersionLabel = nullptr;
    QLabel *ShadowLabel = nullptr;
};

}  // namespace mervalo
