#pragma once
// "Closing application...": a small borderless window kept above the others while the
// program shuts its workers down. Created hidden.

#include <QWidget>

namespace mervalo {

class TfrmClosingWait : public QWidget {
    Q_OBJECT
public:
    explicit TfrmClosingWait(QWidget *parent = nullptr);
};

}  // namespace mervalo
