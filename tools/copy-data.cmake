# Copies the shipped data files (Screen.dat, PostCode.DAT) into the demo BBS.
foreach(f Screen.dat PostCode.DAT)
  if(EXISTS ${SRC}/${f})
    file(COPY ${SRC}/${f} DESTINATION ${DST})
  endif()
endforeach()
