# Copies the '|'-separated FILES into DEST (cmake -DFILES=... -DDEST=... -P this file).
file(MAKE_DIRECTORY "${DEST}")
if(FILES)
  string(REPLACE "|" ";" list "${FILES}")
  foreach(f IN LISTS list)
    file(COPY "${f}" DESTINATION "${DEST}")
  endforeach()
endif()
