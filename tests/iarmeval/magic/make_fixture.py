#!/usr/bin/env python3
"""Writes model.tsv, what iarmeval's MagIC tables are checked against, from the
three files of the MagIC data model 3.0 (data_model.json,
controlled_vocabularies.json, method_codes.json).

Usage: python3 tests/iarmeval/magic/make_fixture.py DIR_OF_THE_JSON_FILES

model.tsv holds, one tab-separated record a line:
  source   FILE   what of it was used
  column   TABLE  COLUMN  TYPE  GROUP  VALIDATION...   (specimens, samples, sites)
  vocabulary  NAME  WORD                        (every cv() of those columns)
  method   CODE                                 (every method code)
Validations are kept as the model writes them: required(), min(-3), cv("...").
"""
import json
import os
import sys

TABLES = ("specimens", "samples", "sites")


def load(directory, name):
    with open(os.path.join(directory, name), encoding="utf-8-sig") as f:
        return json.load(f)


def words(entry):
    items = entry["items"] if isinstance(entry, dict) else entry
    for item in items:
        yield item["item"] if isinstance(item, dict) else item


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    directory = sys.argv[1]
    model = load(directory, "data_model.json")
    vocabularies = load(directory, "controlled_vocabularies.json")
    methods = load(directory, "method_codes.json")
    out = []
    out.append("source\tdata_model.json\tdata model %s, updated %s: tables %s"
               % (model["data_model_version"], model["updated_day"], ", ".join(TABLES)))
    out.append("source\tcontrolled_vocabularies.json\tthe vocabularies those columns name")
    out.append("source\tmethod_codes.json\tevery method code")
    wanted = set()
    for table in TABLES:
        columns = model["tables"][table]["columns"]
        for name in sorted(columns, key=lambda c: columns[c]["position"]):
            column = columns[name]
            validations = column.get("validations", [])
            for v in validations:
                if v.startswith("cv("):
                    wanted.add(v[4:-2])
            out.append("\t".join(["column", table, name, column["type"], column["group"]] +
                                 validations))
    for name in sorted(wanted):
        for word in words(vocabularies[name]):
            out.append("vocabulary\t%s\t%s" % (name, word))
    for group in sorted(methods):
        for code in methods[group]["codes"]:
            out.append("method\t%s" % code["code"])
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "model.tsv")
    with open(target, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
