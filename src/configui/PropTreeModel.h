#pragma once
// The item model behind the property tree editor: one top-level row per category, one child
// row per setting, columns name and value. Setting rows keep their own copy of the value (a
// date row starts with today's date) and write an edited value back into the host's
// categories. GUI thread only.

#include "configui/PropTree.h"

#include <QAbstractItemModel>

namespace mervalo {

class TpropTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // Image index a row shows (the frame maps it to an icon).
    static constexpr int ImageIndexRole = Qt::UserRole + 1;
    static constexpr int KindRole = Qt::UserRole + 2;
    static constexpr int kCategoryImage = 12;
    static constexpr int kSettingImage = 13;

    // Node data of a setting row.
    struct TpropNode {
        std::uint8_t Kind = kPropReadOnly;
        QString Value;
        TvalDescArray *Choices = nullptr;
        bool Changed = false;
    };

    explicit TpropTreeModel(QObject *parent = nullptr);

    // The categories the rows describe (not owned; may be null). Call Rebuild after filling them.
    void SetCategories(TarrayRootLevel *categories) { categories_ = categories; }
    // Resets the rows from the categories.
    void Rebuild();
    void SetHeaderTexts(const QString &name, const QString &value);

    void SetEditingAllowed(bool on) { editingAllowed_ = on; }
    bool EditingAllowed() const { return editingAllowed_; }
    // A setting row's value cell that may be opened for editing now.
    bool CanEdit(const QModelIndex &index) const;

    bool IsSetting(const QModelIndex &index) const;
    const TpropNode *Node(const QModelIndex &index) const;
    TpropNode *Node(const QModelIndex &index);
    // The value cell of the setting (category, row).
    QModelIndex ValueIndex(int category, int row) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Stores an edited value text; true only when it differs from the row's value.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    // A setting's value changed through an edit and was copied back into the categories.
    void SettingEdited(int category, int row);

private:
    TarrayRootLevel *categories_ = nullptr;
    std::vector<std::vector<TpropNode>> nodes_;
    bool editingAllowed_ = false;
    QString headers_[2];
};

}  // namespace mervalo
