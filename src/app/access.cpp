// The access mode: view only, edit with a confirmation of every change, or edit
// freely, decided once from the caller's level or from the two name lists.
#include "app/app.h"
#include "base/ascii.h"
#include "door/dropfile/session.h"
#include "app/app_state.h"

using namespace tamlex::base;
using namespace tamlex::formats;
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
  AppMutable().ViewOnly = true;
  AppMutable().ConfirmEachChange = true;
  std::string name = Session().callerFirstName + " " + Session().callerLastName;
  if (name.size() > 100) name.resize(100);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  const ProgramConfig& cfg = AppMutable().config;
  if (cfg.AccessBySecurity) {
    if (cfg.ConfirmEditSecurity != 0 && Session().securityLevel == cfg.ConfirmEditSecurity) {
      AppMutable().ViewOnly = false;
      AppMutable().ConfirmEachChange = true;
    }
    if (cfg.FullEditSecurity != 0 && Session().securityLevel == cfg.FullEditSecurity) {
      AppMutable().ViewOnly = false;
      AppMutable().ConfirmEachChange = false;
    }
  } else {
    if (NameInList(cfg.FullEditNames, name)) {
      AppMutable().ViewOnly = false;
      AppMutable().ConfirmEachChange = false;
    }
    if (NameInList(cfg.ConfirmEditNames, name)) {
      AppMutable().ViewOnly = false;
      AppMutable().ConfirmEachChange = true;
    }
  }
}

}  // namespace tamlex::app
