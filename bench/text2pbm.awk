# A text drawing to a plain PBM image, the way a user would script it: read the file twice,
# first for the width and the height, then for the rows. Space and '.' are white (0 in PBM),
# every other byte black (1); short lines are padded white. CR LF line ends are folded.
# Usage: LC_ALL=C awk -f text2pbm.awk drawing.txt drawing.txt > drawing.pbm
FNR == NR {
  sub(/\r$/, "")
  if (length($0) > width) width = length($0)
  height++
  next
}
FNR == 1 {
  print "P1"
  print width, height
  zeros = sprintf("%*s", width, "")
  gsub(/ /, "0", zeros)
}
{
  sub(/\r$/, "")
  row = $0
  gsub(/[^ .]/, "1", row)
  gsub(/[ .]/, "0", row)
  print row substr(zeros, 1, width - length(row))
}
