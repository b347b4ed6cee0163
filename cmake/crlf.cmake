# cmake -DINPUT=<file> -DOUTPUT=<file> -P crlf.cmake
# Writes INPUT to OUTPUT with CR LF line ends, as Windows text files have them.
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
