#include "shell/core/page/permissions.h"

namespace shell::core {

bool permissionGranted(PagePermission permission, const AddressParts& origin,
                       const ServiceSite& site) {
  return permission == PagePermission::Notifications && site.contains(origin);
}

}  // namespace shell::core
