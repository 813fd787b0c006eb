#!/usr/bin/env python3
"""Every object below a prefix of a bucket, read whole with an S3 client of
its own: one line each, "<sha256 of the bytes> <x-amz-meta-sha256> <size> <key>".

    s3_objects.py ENDPOINT BUCKET PREFIX   (keys in S3_ACCESS_KEY, S3_SECRET_KEY)
"""
import hashlib
import os
import sys

import boto3
from botocore.config import Config


def client(endpoint):
    options = {"s3": {"addressing_style": "path"}, "retries": {"max_attempts": 3}}
    try:
        # Newer clients add checksums the test store may not know.
        config = Config(request_checksum_calculation="when_required",
                        response_checksum_validation="when_required", **options)
    except TypeError:
        config = Config(**options)
    return boto3.client("s3", endpoint_url=endpoint, region_name="us-east-1",
                        aws_access_key_id=os.environ["S3_ACCESS_KEY"],
                        aws_secret_access_key=os.environ["S3_SECRET_KEY"], config=config)


def main():
    endpoint, bucket, prefix = sys.argv[1:4]
    s3 = client(endpoint)
    for page in s3.get_paginator("list_objects_v2").paginate(Bucket=bucket, Prefix=prefix):
        for item in page.get("Contents", []):
            got = s3.get_object(Bucket=bucket, Key=item["Key"])
            digest = hashlib.sha256()
            size = 0
            for chunk in got["Body"].iter_chunks(1 << 20):
                digest.update(chunk)
                size += len(chunk)
            stated = got.get("Metadata", {}).get("sha256", "-")
            print(digest.hexdigest(), stated, size, item["Key"])


if __name__ == "__main__":
    main()
