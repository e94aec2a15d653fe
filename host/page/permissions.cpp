#include "host/page/permissions.h"

namespace host {

bool permissionGranted(PagePermission permission, const AddressParts& origin,
                       const ServiceSite& site) {
  return permission == PagePermission::Notifications && site.contains(origin);
}

}  // namespace host
