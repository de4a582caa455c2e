// The access mode: view only, edit with a confirmation of every change, or edit
// freely, decided once from the caller's level or from the two name lists.
#include "app/app.h"
#include "door/dropfile/session.h"

using namespace tamlex::dropfile;

namespace tamlex::app {

namespace {

// True when one of the list's non-empty entries equals name, letter case aside.
bool NameInList(const std::string (&list)[10], const std::string& name) {
  const std::string wanted = UpperAscii(name);
  for (const std::string& entry : list)
    if (!entry.empty() && UpperAscii(entry) == wanted) return true;
  return false;
}

}  // namespace

void DecideAccessMode() {
  gApp.ViewOnly = true;
  gApp.ConfirmEachChange = true;
  std::string name = gSession.callerFirstName + " " + gSession.callerLastName;
  if (name.size() > 100) name.resize(100);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  const ProgramConfig& cfg = gApp.config;
  if (cfg.AccessBySecurity) {
    if (cfg.ConfirmEditSecurity != 0 && gSession.securityLevel == cfg.ConfirmEditSecurity) {
      gApp.ViewOnly = false;
      gApp.ConfirmEachChange = true;
    }
    if (cfg.FullEditSecurity != 0 && gSession.securityLevel == cfg.FullEditSecurity) {
      gApp.ViewOnly = false;
      gApp.ConfirmEachChange = false;
    }
  } else {
    if (NameInList(cfg.FullEditNames, name)) {
      gApp.ViewOnly = false;
      gApp.ConfirmEachChange = false;
    }
    if (NameInList(cfg.ConfirmEditNames, name)) {
      gApp.ViewOnly = false;
      gApp.ConfirmEachChange = true;
    }
  }
}

}  // namespace tamlex::app
