# The Windows installer (NSIS) of the MSVC build; filled in below.
