# The product's own texts and the service's hosts, defined once. They reach
# the C++ code (generated product.hpp), the loader page and the bridge script
# from here.
set(VELTARO_PRODUCT_NAME "Veltaro PRO Online")
set(VELTARO_EXECUTABLE_NAME "VeltaroOnline")
set(VELTARO_VERSION "1.0.0")
set(VELTARO_IDENTIFIER "id.corvenabelvanis.veltaro.online")
set(VELTARO_PRIMARY_HOST "online.veltaro.id")
set(VELTARO_ALTERNATE_HOST "cadangan.veltaro.id")
# The maker and the one-line description (the Windows version resource).
set(VELTARO_COMPANY_NAME "Tamberlo")
set(VELTARO_DESCRIPTION "Veltaro PRO Online - aplikasi desktop Windows")

# Hosts as they stand inside a JavaScript regular expression.
string(REPLACE "." "\\." VELTARO_PRIMARY_HOST_RE "${VELTARO_PRIMARY_HOST}")
string(REPLACE "." "\\." VELTARO_ALTERNATE_HOST_RE "${VELTARO_ALTERNATE_HOST}")
