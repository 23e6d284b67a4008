"""Every kind of document the JSON API of `orvane serve` gives, errors
included, is valid under the API's schema (which takes the FRU and layout
documents from the tool's schema), and no document names the store's folder.

usage: api_schema_test.py ORVANE_TOOL DOCS_DIR"""
import json
import os
import sys
import urllib.error

import jsonschema

from served_chassis import ServedChassis, fetch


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


def main():
    check = validator(sys.argv[2])
    paths = ["/api/v1", "/api/v1/frus", "/api/v1/frus/8:1:0", "/api/v1/frus/8:0:0", "/api/v1/frus/1:0:0/layout",
             "/api/v1/frus/8:9:0", "/api/v1/frus/junk", "/api/v1/nothing"]
    with ServedChassis(sys.argv[1]) as chassis:
        for path in paths:
            text = document(chassis.url + path)
            error = jsonschema.exceptions.best_match(check.iter_errors(json.loads(text)))
            assert error is None, "%s: %s" % (path, error.message[:300])
            assert os.path.basename(chassis.dir) not in text, "%s names the store's folder" % path
        bad = {"frus": [], "snapshot": {"complete": True, "number": 1}, "store": "/srv/x", "schemaVersion": 1}
        assert not check.is_valid(bad), "the schema lets a listing name the store"
    print("%d API documents valid under the schema" % len(paths))


if __name__ == "__main__":
    main()
