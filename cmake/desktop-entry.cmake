# Writes the desktop entry that starts the launcher QIRN_DESKTOP_PREFIX/bin/morvane-tessvik into
# the file QIRN_DESKTOP_FILE. Run by the installation (cmake/install.cmake), or by hand:
#   cmake -DQIRN_DESKTOP_PREFIX=PREFIX -DQIRN_DESKTOP_FILE=FILE -P cmake/desktop-entry.cmake
#
# In the Exec value the launcher's path is one quoted argument: a backslash goes before ", `, $
# and \; the value is then a string, whose own escaping doubles every backslash (and writes a
# line break, tab or carriage return as \n, \t, \r); a % is written %%.
set(_exec "${QIRN_DESKTOP_PREFIX}/bin/morvane-tessvik")
string(REPLACE "\\" "\\\\" _exec "${_exec}")
foreach(_c "\"" "`" "$")
  string(REPLACE "${_c}" "\\${_c}" _exec "${_exec}")
endforeach()
string(REPLACE "\\" "\\\\" _exec "${_exec}")
string(REPLACE "\n" "\\n" _exec "${_exec}")
string(REPLACE "\t" "\\t" _exec "${_exec}")
string(REPLACE "\r" "\\r" _exec "${_exec}")
string(REPLACE "%" "%%" _exec "${_exec}")
file(WRITE "${QIRN_DESKTOP_FILE}"
"[Desktop Entry]
Type=Application
Name=Morvane Tessvik
Comment=Warns about reported flu cases near you
Exec=\"${_exec}\"
Icon=morvane-tessvik
Terminal=false
Categories=Utility;
")
