"""Every kind of document the JSON API of `orvane serve` gives, errors
included, is valid under the API's schema (which takes the FRU and layout
documents from the tool's schema), and no document names the store's folder.
The FRU listing and `ls --json`, over a chassis with a damaged FRU and one
taken away, are checked by one definition (listedFru): the same members for
presence, health, error and next step.

usage: api_schema_test.py ORVANE_TOOL DOCS_DIR"""
import json
import os
import sys
import urllib.error

import jsonschema

import subprocess

from served_chassis import ServedChassis, damage_one_fru, fetch, take_one_fru_away


def document(url):
    try:
        return fetch(url)
    except urllib.error.HTTPError as error:
        return error.read().decode()


def validator(docs):
    api = json.load(open(os.path.join(docs, "serve-api.schema.json")))
    tool = json.load(open(os.path.join(docs, "orvane-output.schema.json")))
    resolver = jsonschema.RefResolver.from_schema(api, store={tool["$id"]: tool, api["$id"]: api})
    return jsonschema.Draft202012Validator(api, resolver=resolver)


def listed_fru_validator(docs):
    tool = json.load(open(os.path.join(docs, "orvane-output.schema.json")))
    listed = {"$ref": tool["$id"] + "#/$defs/listedFru"}
    resolver = jsonschema.RefResolver.from_schema(listed, store={tool["$id"]: tool})
    return jsonschema.Draft202012Validator(listed, resolver=resolver)


def check_one_vocabulary(tool, docs, chassis):
    """ls --json and /api/v1/frus, item by item, under one definition."""
    check = listed_fru_validator(docs)
    ls = subprocess.run([tool, "ls", "--json", "--store", chassis.store], capture_output=True, text=True, timeout=60)
    listed = json.loads(ls.stdout)["frus"]
    served = chassis.api("/api/v1/frus")["frus"]
    for item in listed + served:
        error = jsonschema.exceptions.best_match(check.iter_errors(item))
        assert error is None, "%s: %s" % (item.get("name"), error.message[:300])
    by_name = {item["name"]: item for item in served}
    unreadable = [item for item in listed if item.get("health") == "unreadable"]
    assert [item["name"] for item in unreadable] == ["8:2:0"], unreadable
    for item in listed:
        mine = {key: value for key, value in by_name[item["name"]].items() if key not in ("state", "links", "next")}
        assert mine == {key: value for key, value in item.items() if key != "next"}, (item, by_name[item["name"]])
    assert by_name["9:1:0"]["present"] is False and by_name["9:1:0"]["state"] == "absent", by_name["9:1:0"]
    old_names = dict(by_name["8:2:0"], healthy=False)
    assert not check.is_valid(old_names), "a listing may not name health otherwise"
    return len(listed) + len(served)


def main():
    check = validator(sys.argv[2])
    paths = ["/api/v1", "/api/v1/frus", "/api/v1/frus/8:1:0", "/api/v1/frus/8:0:0", "/api/v1/frus/1:0:0/layout",
             "/api/v1/frus/8:9:0", "/api/v1/frus/junk", "/api/v1/nothing", "/api/v1/frus/8:2:0",
             "/api/v1/frus/9:1:0"]
    with ServedChassis(sys.argv[1], damage=damage_one_fru, args=["--refresh", "1"]) as chassis:
        take_one_fru_away(chassis)
        items = check_one_vocabulary(sys.argv[1], sys.argv[2], chassis)
        for path in paths:
            text = document(chassis.url + path)
            error = jsonschema.exceptions.best_match(check.iter_errors(json.loads(text)))
            assert error is None, "%s: %s" % (path, error.message[:300])
            assert os.path.basename(chassis.dir) not in text, "%s names the store's folder" % path
        bad = {"frus": [], "snapshot": {"complete": True, "number": 1}, "store": "/srv/x", "schemaVersion": 1}
        assert not check.is_valid(bad), "the schema lets a listing name the store"
    print("%d API documents valid under the schema; %d FRUs of ls --json and /api/v1/frus under one definition"
          % (len(paths), items))


if __name__ == "__main__":
    main()
