#include "test_config_dlg.h"

namespace forms11 {

TTestConfigDlg* TestConfigDlg = nullptr;

TTestConfigDlg::TTestConfigDlg(TComponent* Owner) : TForm(Owner, QStringLiteral("TTestConfigDlg")) {
    SetCaption(QStringLiteral("Test Configuration"));
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(802);
    SetClientHeight(562);
}

void TTestConfigDlg::RefreshFromTables() {
    // The editor's fields come with its form; until then there is nothing to refill.
}

}  // namespace forms11
