# The installed layout, the same for an installation of one user (cmake --install) and for the
# Debian package (cpack -G DEB, cmake/package.cmake, which installs under /usr):
#
#   <prefix>/lib/morvane-tessvik/QIRNALERT.exe, QIRNSOUND.WAV        the program folder
#   <prefix>/bin/morvane-tessvik                                      the launcher
#   <prefix>/share/applications/morvane-tessvik.desktop               the desktop entry
#   <prefix>/share/icons/hicolor/64x64/apps/morvane-tessvik.png       its icon
#   <prefix>/share/metainfo/net.kestova.MorvaneTessvik.metainfo.xml   the AppStream description
#
# The program keeps its feed copy (QIRNDATA.kml) and last map (QIRNMAP.PNG) in the program folder
# when the user may write there, otherwise in the user's data folder. The prefix defaults to
# ~/.local (whose bin/ Debian puts on the PATH at the next login).
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Install prefix" FORCE)
endif()

set(QIRN_PROGRAM_FOLDER "lib/morvane-tessvik")
# Installing (and making the package) takes the build as it is: build first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

if(TARGET QIRNALERT)
  install(TARGETS QIRNALERT RUNTIME DESTINATION ${QIRN_PROGRAM_FOLDER})
  install(FILES ${CMAKE_BINARY_DIR}/program/QIRNSOUND.WAV DESTINATION ${QIRN_PROGRAM_FOLDER} OPTIONAL)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/morvane-tessvik.in ${CMAKE_BINARY_DIR}/morvane-tessvik @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/morvane-tessvik DESTINATION bin)
  install(FILES ${QIRN_ICON_FILE} DESTINATION share/icons/hicolor/64x64/apps)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/net.kestova.MorvaneTessvik.metainfo.xml DESTINATION share/metainfo)
  # The desktop entry names the launcher by its full path, wherever the prefix put it.
  install(CODE "
    set(QIRN_DESKTOP_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(QIRN_DESKTOP_FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/morvane-tessvik.desktop\")
    message(STATUS \"Installing: \${QIRN_DESKTOP_FILE}\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/desktop-entry.cmake\")
  ")
endif()
