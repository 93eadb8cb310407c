# The third-party libraries of the Windows build, from the prefix that
# scripts/build-win-deps fills (BRELVIX_WIN_DEPS). The targets carry the same
# names the Linux build gets from find_package and pkg-config, so the rest of
# the build is the same on both.
if(NOT BRELVIX_WIN_DEPS OR NOT EXISTS "${BRELVIX_WIN_DEPS}/include")
  message(FATAL_ERROR "BRELVIX_WIN_DEPS must name the prefix built by scripts/build-win-deps")
endif()
set(_deps ${BRELVIX_WIN_DEPS})
list(PREPEND CMAKE_PREFIX_PATH ${_deps})

find_package(fmt CONFIG REQUIRED)
find_package(nlohmann_json CONFIG REQUIRED)
find_package(GTest CONFIG REQUIRED)
find_package(Threads REQUIRED)

# A static library of the prefix, with what its users must define and link.
function(_brelvix_static_lib target file)
  cmake_parse_arguments(ARG "" "" "DEFINES;LINK" ${ARGN})
  if(NOT EXISTS "${_deps}/lib/${file}")
    message(FATAL_ERROR "${_deps}/lib/${file} is missing: run scripts/build-win-deps")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${_deps}/lib/${file}"
    INTERFACE_INCLUDE_DIRECTORIES "${_deps}/include"
    INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${ARG_LINK}")
endfunction()

# zlib comes from Debian's mingw-w64 package; name the archive, not the DLL's
# import library beside it.
add_library(ZLIB::ZLIB STATIC IMPORTED GLOBAL)
set_target_properties(ZLIB::ZLIB PROPERTIES
  IMPORTED_LOCATION /usr/x86_64-w64-mingw32/lib/libz.a)

_brelvix_static_lib(_brelvix_bz2 libbz2.a)
_brelvix_static_lib(PkgConfig::LZMA liblzma.a DEFINES LZMA_API_STATIC)
_brelvix_static_lib(PkgConfig::ZSTD libzstd.a)
_brelvix_static_lib(_brelvix_brotlicommon libbrotlicommon-static.a)
_brelvix_static_lib(PkgConfig::BROTLIDEC libbrotlidec-static.a LINK _brelvix_brotlicommon)
_brelvix_static_lib(PkgConfig::BROTLIENC libbrotlienc-static.a LINK _brelvix_brotlicommon)
_brelvix_static_lib(PkgConfig::SODIUM libsodium.a DEFINES SODIUM_STATIC LINK advapi32)
_brelvix_static_lib(PkgConfig::UTF8PROC libutf8proc.a DEFINES UTF8PROC_STATIC)
_brelvix_static_lib(PkgConfig::LIBZIP libzip.a DEFINES ZIP_STATIC
  LINK _brelvix_bz2 ZLIB::ZLIB bcrypt advapi32)
_brelvix_static_lib(CURL::libcurl libcurl.a DEFINES CURL_STATICLIB
  LINK ZLIB::ZLIB ws2_32 crypt32 secur32 bcrypt advapi32)

# The tests' loopback servers: cpp-httplib, header-only, plain HTTP over Winsock.
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::HTTPLIB PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${_deps}/include"
  INTERFACE_LINK_LIBRARIES ws2_32)
