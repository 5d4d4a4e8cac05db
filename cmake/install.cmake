# Installation for one user: the program folder is the user's own, so the program can keep its
# feed copy (QIRNDATA.kml) and last map (QIRNMAP.PNG) beside QIRNALERT.exe, as it must.
#
#   <prefix>/share/morvane-tessvik/QIRNALERT.exe, QIRNSOUND.WAV   the program folder
#   <prefix>/bin/morvane-tessvik                                   the launcher
#   <prefix>/share/applications/morvane-tessvik.desktop            the desktop entry
#
# The prefix defaults to ~/.local (whose bin/ Debian puts on the PATH at the next login). Another
# prefix works the same way as long as the user may write into its program folder.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Install prefix" FORCE)
endif()

set(QIRN_PROGRAM_FOLDER "share/morvane-tessvik")

if(TARGET QIRNALERT)
  install(TARGETS QIRNALERT RUNTIME DESTINATION ${QIRN_PROGRAM_FOLDER})
  install(FILES ${CMAKE_BINARY_DIR}/program/QIRNSOUND.WAV DESTINATION ${QIRN_PROGRAM_FOLDER} OPTIONAL)
  install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/morvane-tessvik DESTINATION bin)
  # The desktop entry names the launcher by its full path, wherever --prefix put it.
  install(CODE [[
    set(_dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications")
    file(MAKE_DIRECTORY "${_dir}")
    file(WRITE "${_dir}/morvane-tessvik.desktop"
"[Desktop Entry]
Type=Application
Name=Morvane Tessvik
Comment=Warns about reported flu cases near you
Exec=\"${CMAKE_INSTALL_PREFIX}/bin/morvane-tessvik\"
Icon=dialog-warning
Terminal=false
Categories=Utility;
")
    message(STATUS "Installing: ${_dir}/morvane-tessvik.desktop")
  ]])
endif()
