// An integer edit with up/down arrows and no range: any text may be typed, and Value reads 0
// whenever the text is not a whole number inside 32 bits.
#pragma once

#include <QAbstractSpinBox>
#include <cstdint>

namespace orrery {

class TSpinEdit : public QAbstractSpinBox {
  Q_OBJECT

 public:
  explicit TSpinEdit(QWidget* parent = nullptr);

  // The number the text spells (surrounding blanks and a leading '+' allowed), else 0.
  std::int32_t Value() const;
  // Writes the number as text; Changed follows when the text differs.
  void SetValue(std::int32_t value);

  QString Text() const;
  void SetText(const QString& text);

  void stepBy(int steps) override;

 signals:
  // Every change of the text, typed or set.
  void Changed();

 protected:
  StepEnabled stepEnabled() const override;
  // Any text is accepted as it stands; nothing is corrected or reverted on leaving the edit.
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
};

}  // namespace orrery
