#pragma once
// Rows of the alarms page: one per defined alarm, name and description, read from a copy of
// the list taken at each refresh.

#include "model/AlarmsList.h"

#include <QAbstractTableModel>

namespace mervalo {

class TalarmListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void Refresh(const TalarmsList *alarms);
    void SetHeaderTexts(const QString &name, const QString &desc);
    const Talarm *AlarmAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<Talarm> rows_;
    QString headers_[2];
};

}  // namespace mervalo
