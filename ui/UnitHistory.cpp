#include "ui/UnitHistory.h"

namespace tidewren {

TFormHistory::TFormHistory(TRegister& ARegister, QWidget* AOwner)
    : QWidget(AOwner, Qt::Window), FRegister(ARegister) {
  setObjectName(QStringLiteral("FormHistory"));
  setWindowTitle(QStringLiteral("Unit history"));
}

void TFormHistory::Refresh() {}

}  // namespace tidewren
