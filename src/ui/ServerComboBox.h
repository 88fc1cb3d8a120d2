#pragma once
// The DHCP server box of the login form: an editable drop-down list of addresses that keeps its
// list sorted and completes what the user types from it. Completion runs on the user's own
// edits only: the first entry that begins with the typed text (ignoring case) is shown, with
// its remainder selected so that further typing replaces it; text that matches no entry stays
// as typed. The box tells its owner when the focus leaves it (not when its own list drops down).

#include <QComboBox>

class CServerComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CServerComboBox(QWidget* parent = nullptr);

    // Adds an entry at its sorted place (case-insensitive text order); the entry's index.
    int AddString(const QString& text);

    // The completion of one edit (run for every edit the user makes).
    void OnEditChange();

signals:
    // The focus went to another control or window.
    void killFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool hasFocus_ = false;
};
