#pragma once
// A list box of tall entries: every entry is 80 pixels high, its text one line centred in it.
// The selected entry is white with blue text, the others pale blue with the list's text colour.
// A list shorter than its entries scrolls. Each entry's text is the item's own text, so screen
// readers read the entries.

#include <QListWidget>

class ListboxEx : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 80;
    static const QColor kSelectedBackground;
    static const QColor kSelectedText;
    static const QColor kNormalBackground;

    explicit ListboxEx(QWidget* parent = nullptr);
    ~ListboxEx() override;

    // Appends an entry with a copy of `text`; the new entry's index.
    virtual int AddItem(const QString& text);

    // The selected entry, -1 when none.
    int GetCurSel() const;
    // Selects entry `index` (-1 for none) without notifying: currentRowChanged is emitted only
    // for the user's own selections.
    void SetCurSel(int index);
    // The text of entry `index`; empty for an index out of range.
    QString GetText(int index) const;
};
