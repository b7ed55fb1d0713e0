#!/usr/bin/python3
# Lists the records of a DICOMDIR as pydicom reaches them through their offsets: each record
# under the record whose lower level it is, with its elements other than the offsets and
# group lengths (which a save writes anew); then
# how many of the file's records that is, and which root record the last root offset names.
# Exits with an error when an offset leads to no record.
# Usage: list_dicomdir.py DICOMDIR
import sys

import pydicom
from pydicom.fileset import FileSet

OFFSETS = {0x00041200, 0x00041202, 0x00041400, 0x00041420, 0x00041504}


def described(record):
    return "; ".join(str(element) for element in record
                     if element.tag not in OFFSETS and element.tag.element != 0x0000)


def main(path):
    dicomdir = pydicom.dcmread(path)
    tree = FileSet(dicomdir)._tree  # built by following the offsets
    reached = 0
    for node in tree:
        reached += 1
        print("  " * (len(node.ancestors) - 1) + described(node._record))
    records = list(dicomdir.DirectoryRecordSequence)
    print(f"{reached} of {len(records)} records reached")
    at = {record.seq_item_tell: index for index, record in enumerate(records)}
    last = dicomdir.OffsetOfTheLastDirectoryRecordOfTheRootDirectoryEntity
    print(f"the last root record is record {at[last]}" if last else "no last root record")


if __name__ == "__main__":
    main(sys.argv[1])
