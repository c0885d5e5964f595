# cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DNAME=kName -P EmbedText.cmake
# Writes a C++ source defining `extern const unsigned char NAME[]` with the
# bytes of INPUT and a terminating zero (as numbers, so any text embeds
# unchanged).
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# One line of the source per line of the text.
string(REPLACE "0x0a," "0x0a,\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Made from ${INPUT} by cmake/EmbedText.cmake.\nextern const unsigned char ${NAME}[];\nconst unsigned char ${NAME}[] = {\n${bytes}0};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
