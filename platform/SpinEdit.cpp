/*
 * Treats the line edit's text as the only state: Value parses it on each call, SetValue and stepBy
 * write it, and the edit's textChanged drives Changed for typing and writing alike.
 */
#include "platform/SpinEdit.h"

#include <QLineEdit>
#include <limits>

namespace orrery {

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
  setKeyboardTracking(true);
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::Changed);
}

std::int32_t TSpinEdit::Value() const {
  bool ok = false;
  // Overflow fails the parse as letters do, so "2147483648" reads 0.
  const int value = lineEdit()->text().trimmed().toInt(&ok, 10);
  return ok ? static_cast<std::int32_t>(value) : 0;
}

void TSpinEdit::SetValue(std::int32_t value) {
  SetText(QString::number(value));
}

QString TSpinEdit::Text() const {
  return lineEdit()->text();
}

void TSpinEdit::SetText(const QString& text) {
  lineEdit()->setText(text);
}

// Steps from Value, so text that is no number counts from 0: "abc" stepped up once becomes "1".
void TSpinEdit::stepBy(int steps) {
  // Saturate rather than wrap at the ends of the 32-bit range.
  const long long next = static_cast<long long>(Value()) + steps;
  const long long lo = std::numeric_limits<std::int32_t>::min();
  const long long hi = std::numeric_limits<std::int32_t>::max();
  SetValue(static_cast<std::int32_t>(next < lo ? lo : next > hi ? hi : next));
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
  if (isReadOnly()) return StepNone;
  // Both arrows stay enabled even at the limits, where a step leaves the number unchanged.
  return StepUpEnabled | StepDownEnabled;
}

QValidator::State TSpinEdit::validate(QString&, int&) const {
  return QValidator::Acceptable;
}

void TSpinEdit::fixup(QString&) const {}

}  // namespace orrery
