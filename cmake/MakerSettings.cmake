# The maker's name and addresses are kept once, in src/shared/QorDesktop.cpp;
# the AppStream data and the package's maintainer field read them from there.
# Included by each folder that needs them: the variables are per directory.

file(READ "${PROJECT_SOURCE_DIR}/src/shared/QorDesktop.cpp" _citemesh_desktop_source)
foreach(_setting IN ITEMS MakerName HomePageAddress ContactEmail)
  if(NOT _citemesh_desktop_source MATCHES "k${_setting}\\[\\] = u\"([^\"]*)\"")
    message(FATAL_ERROR "MakerSettings: k${_setting} not found in src/shared/QorDesktop.cpp")
  endif()
  set(_citemesh_${_setting} "${CMAKE_MATCH_1}")
endforeach()
set(CITEMESH_MAKER_NAME "${_citemesh_MakerName}")
set(CITEMESH_HOME_PAGE "${_citemesh_HomePageAddress}")
set(CITEMESH_CONTACT_EMAIL "${_citemesh_ContactEmail}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/shared/QorDesktop.cpp")
unset(_citemesh_desktop_source)
