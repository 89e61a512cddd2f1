# crlf.cmake - copies a text file with Windows' line ends (CR LF), for the
# files the Windows packages ship: cmake -DFROM=<file> -DTO=<file> -P crlf.cmake
file(READ ${FROM} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TO} "${text}")
