# Boost and ICU targets for the Windows cross build, where the host's package configs do not fit.
# Needs the toolchain file cmake/mingw-w64.cmake, which names the cache of cross-built libraries.

# Boost: Debian's BoostConfig describes the host's libraries and puts /usr/include on the path,
# so the headers come through the folder that holds only boost/.
set(boost_version_header "${CARAVELL_BOOST_INCLUDE_DIR}/boost/version.hpp")
if(NOT EXISTS "${boost_version_header}")
    message(FATAL_ERROR "No Boost headers in ${CARAVELL_BOOST_INCLUDE_DIR}: "
                        "run scripts/install-deps --windows")
endif()
file(STRINGS "${boost_version_header}" boost_lib_version REGEX "^#define BOOST_LIB_VERSION ")
if(NOT boost_lib_version MATCHES "\"1_81\"")
    message(FATAL_ERROR "Boost 1.81 expected, found ${boost_lib_version}")
endif()
add_library(Boost::headers INTERFACE IMPORTED)
# Asio's sockets live in the first two system libraries; its pipes take names from bcrypt.
set_target_properties(Boost::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${CARAVELL_BOOST_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "ws2_32;mswsock;bcrypt")

# There is no mingw build of libboost_json: it is compiled here, in one translation unit.
set(boost_json_source "${CMAKE_BINARY_DIR}/boost_json_impl.cpp")
file(CONFIGURE OUTPUT "${boost_json_source}" CONTENT
     "// Boost.JSON compiled once for the Windows build.\n#include <boost/json/src.hpp>\n")
add_library(caravell_boost_json STATIC "${boost_json_source}")
target_link_libraries(caravell_boost_json PUBLIC Boost::headers)
add_library(Boost::json ALIAS caravell_boost_json)

# ICU: the common library, whose properties and case mappings are compiled in, and the stub
# data library it references.
find_package(ICU REQUIRED COMPONENTS uc data)
set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_LINK_LIBRARIES ICU::data)
