# Copies FROM to the file TO, readable by all and executable by none: a linker marks its output
# executable, which a data file such as the WebAssembly module of the npm package is not.
#   cmake -DFROM=... -DTO=... -P copy-readable.cmake
file(COPY_FILE "${FROM}" "${TO}" ONLY_IF_DIFFERENT)
file(CHMOD "${TO}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
