#!/bin/sh
echo sizes: todo
