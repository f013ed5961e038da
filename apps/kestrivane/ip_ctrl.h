// IPCtrl: the editor of one IPv4 address, four octet fields in a row separated by points.
//
// Each field holds a decimal number from 0 to 255 without leading zeros (its validator refuses any
// other text, typed or pasted). The control moves between the fields the way a user types an
// address: a point or a comma goes on to the next field; a third digit, or a 0 in an empty field,
// goes on once the field has taken the key; Backspace or Left at the start of a field goes back to
// the end of the one before; Right at the end of a field goes on. Moving on selects the next
// field's text, so typing replaces it.
//
// A point or a comma typed right after the control moved on by itself stands for that move and
// is not taken again, so typing "10.0.0.5" never skips a field. Only a key that changed the
// field's text can complete it: Ctrl, Ctrl+A, End or Shift in a full field stay there.
#pragma once

#include <QFrame>

#include <array>

class QLineEdit;

namespace kestrivane {

class IPCtrl : public QFrame {
    Q_OBJECT

public:
    static constexpr int kOctets = 4;
    static constexpr int kMaximumWidth = 160;

    explicit IPCtrl(QWidget* parent);

    // Each field shows its byte in decimal.
    void SetAddress(const unsigned char address[kOctets]);
    // Each byte is its field's number; an empty field gives 0.
    void GetAddress(unsigned char address[kOctets]) const;
    // Empties the four fields.
    void ClearAddress();

    QLineEdit* Octet(int index) const { return m_octets[index]; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // Emitted for a key that may have completed a field; delivered after the field took the key.
    void signalTextChanged(QLineEdit* edit);

public slots:
    void slotTextChanged(QLineEdit* edit);

private:
    void FocusNextOctet(int index);
    void FocusPreviousOctet(int index);
    // Goes on from a completed field; a point or comma typed next is then taken as this move.
    void MoveOnFrom(int index);
    int IndexOf(const QObject* edit) const;

    std::array<QLineEdit*, kOctets> m_octets{};
    // Each field's text before the key it was last given.
    std::array<QString, kOctets> m_textBeforeKey{};
    // The field the control moved to by itself, until the next key; -1 when none.
    int m_movedOnTo = -1;
};

}  // namespace kestrivane
